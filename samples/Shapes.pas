unit Shapes;

{ Shapes with a name and an area, and a report that lists them. }

interface

uses
  Classes, SysUtils, Math;

type
  EShapeError = class(Exception);

  TShape = class(TObject)
  private
    FName: string;
  public
    constructor Create(const AName: string);
    function Area: Double; virtual; abstract;
    property Name: string read FName;
  end;

  TCircle = class(TShape)
  private
    FRadius: Double;
  public
    constructor Create(ARadius: Double);
    function Area: Double; override;
  end;

  TRectangle = class(TShape)
  private
    FWidth, FHeight: Double;
  public
    constructor Create(AWidth, AHeight: Double);
    function Area: Double; override;
  end;

function ShapeReport(Shapes: TList): TStringList;

implementation

constructor TShape.Create(const AName: string);
begin
  inherited Create;
  FName := AName;
end;

constructor TCircle.Create(ARadius: Double);
begin
  if ARadius < 0 then
    raise EShapeError.CreateFmt('Negative radius %g', [ARadius]);
  inherited Create('Circle');
  FRadius := ARadius;
end;

function TCircle.Area: Double;
begin
  Result := Pi * Sqr(FRadius);
end;

constructor TRectangle.Create(AWidth, AHeight: Double);
begin
  inherited Create('Rectangle');
  FWidth := AWidth;
  FHeight := AHeight;
end;

function TRectangle.Area: Double;
begin
  Result := FWidth * FHeight;
end;

function ShapeReport(Shapes: TList): TStringList;
var
  I: Integer;
  Shape: TShape;
begin
  Result := TStringList.Create;
  try
    for I := 0 to Shapes.Count - 1 do
    begin
      Shape := TShape(Shapes[I]);
      Result.Add(Format('%-10s %8.2f', [Shape.Name, Shape.Area]));
    end;
    Result.Sort;
  except
    FreeAndNil(Result);
    raise;
  end;
end;

end.
